/* The data-dictionary entries of the schedule database's tables, in PostgreSQL: their descriptions, the descriptions
   of their columns (the labels of the change log) and the required-attribute rules of a schedule; the same rows as
   ../fluxo-dicionario.sql. Table names are stored in lower case, attribute names in upper case. Apply after
   fluxo.sql:
     psql -X -v ON_ERROR_STOP=1 -d DBNAME -f fluxo-dicionario.sql
   The file is UTF-8 whatever the locale of the psql that reads it. */

set client_encoding = 'UTF8';

begin;

insert into doc_dicionario_tabela (nome_tbl, descricao_tbl, cadastro_obrigatorio_tbl)
  values ('agendamento', 'Agendamento', 'N');
insert into doc_dicionario_tabela (nome_tbl, descricao_tbl, cadastro_obrigatorio_tbl)
  values ('agendamento_hora', 'Horário do agendamento', 'N');
insert into doc_dicionario_tabela (nome_tbl, descricao_tbl, cadastro_obrigatorio_tbl)
  values ('agendamento_log', 'Log do agendamento', 'N');

insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'ID_AGE', 'Código');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'DESCRICAO_AGE', 'Descrição');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'STATUS_AGE', 'Situação');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'CALLBACK_AGE', 'URL de callback');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'URL_VALIDA_AGE', 'URL validada');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'VERBO_HTTP_AGE', 'Verbo HTTP');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'SEGUNDA_AGE', 'Segunda-feira');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'TERCA_AGE', 'Terça-feira');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'QUARTA_AGE', 'Quarta-feira');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'QUINTA_AGE', 'Quinta-feira');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'SEXTA_AGE', 'Sexta-feira');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'SABADO_AGE', 'Sábado');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'DOMINGO_AGE', 'Domingo');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'LOGIN_INC_AGE', 'Usuário da inclusão');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'DTA_INC_AGE', 'Data da inclusão');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'LOGIN_ALT_AGE', 'Usuário da alteração');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'DTA_ALT_AGE', 'Data da alteração');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento'), 'SQL_AGE', 'SQL enviado ao callback');

insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_hora'), 'ID_ORA', 'Código');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_hora'), 'ID_AGE_ORA', 'Agendamento');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_hora'), 'HORA_ORA', 'Horário');

insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'ID_LOG', 'Código');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'DATA_LOG', 'Data');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'HORA_LOG', 'Hora');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'USUARIO_LOG', 'Usuário');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'ACAO_LOG', 'Ação');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'TABELA_LOG', 'Tabela');
insert into doc_dicionario_atributo (id_tbl_atr, nome_atr, descricao_atr)
  values ((select id_tbl from doc_dicionario_tabela where nome_tbl = 'agendamento_log'), 'TEXTO_LOG', 'Texto');

insert into doc_atributo_obrigatorio (id_atr_aob, mensagem_aob, permite_zero_aob)
  select a.id_atr, 'Informe a descrição do agendamento.', 'S'
    from doc_dicionario_atributo a
    join doc_dicionario_tabela t on t.id_tbl = a.id_tbl_atr
   where t.nome_tbl = 'agendamento' and a.nome_atr = 'DESCRICAO_AGE';
insert into doc_atributo_obrigatorio (id_atr_aob, mensagem_aob, permite_zero_aob)
  select a.id_atr, 'Informe a URL de callback do agendamento.', 'S'
    from doc_dicionario_atributo a
    join doc_dicionario_tabela t on t.id_tbl = a.id_tbl_atr
   where t.nome_tbl = 'agendamento' and a.nome_atr = 'CALLBACK_AGE';

commit;
