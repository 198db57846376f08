// The browser side of the console's end-to-end test: headless Chromium through the page of a real host, from
// signing in to deleting a schedule. Every wait is on a condition of the page; any page error, console error or
// refused request the step does not expect fails the run.
//
// node console_browser.js <puppeteer folder> <host base URL> <token> <receiver base URL> <screenshot path>
'use strict';

const { createRequire } = require('module');
const path = require('path');

const [toolsDir, base, token, receiver, screenshot] = process.argv.slice(2);
if (!screenshot) {
  console.error('usage: console_browser.js TOOLS_DIR BASE_URL TOKEN RECEIVER_URL SCREENSHOT');
  process.exit(2);
}
const puppeteer = createRequire(path.join(toolsDir, 'package.json'))('puppeteer-core');

const WAIT = { timeout: 120000 };
const problems = [];
let expectedStatus = null;  // the one API error status the current step provokes on purpose

function check(condition, what) {
  if (!condition) throw new Error(`falhou: ${what}`);
}

function step(text) {
  console.error(`console_browser: ${text}`);
}

// The API from outside the page, for what the test sets up and reads back.
async function apiCall(method, route, body) {
  const init = { method, headers: { Authorization: `Bearer ${token}` } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await fetch(`${base}/quorvane/api${route}`, init);
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    const requested = [];
    page.on('pageerror', (error) => problems.push(`pageerror: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      const text = message.text();
      if (expectedStatus !== null && text.includes(`status of ${expectedStatus}`)) return;
      problems.push(`console error: ${text}`);
    });
    page.on('request', (request) => requested.push(request.url()));
    page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
    page.on('dialog', (dialog) => {
      if (dialog.type() === 'confirm') return dialog.accept();
      problems.push(`unexpected dialog: ${dialog.type()} ${dialog.message()}`);
      return dialog.dismiss();
    });

    // A phone's width first: the page must fit it.
    await page.setViewport({ width: 360, height: 740 });
    step('the page without its slash is redirected to the folder');
    await page.goto(`${base}/quorvane/console`, { waitUntil: 'load', ...WAIT });
    check(page.url() === `${base}/quorvane/console/`, `redirected to the folder: ${page.url()}`);
    await page.waitForSelector('#entrada:not([hidden])', WAIT);

    step('a wrong token is refused with the API text');
    await page.type('#token', 'not-a-token');
    expectedStatus = 400;
    await page.click('#form-entrada button[type=submit]');
    await page.waitForFunction(() => document.querySelector('#erros-entrada').textContent.includes('Token inválido'), WAIT);
    expectedStatus = null;
    check(await page.evaluate(() => sessionStorage.length === 0), 'a refused token is not kept');

    step('signing in with a minted token');
    await page.$eval('#token', (area) => { area.value = ''; });
    await page.type('#token', token);
    await page.click('#form-entrada button[type=submit]');
    await page.waitForSelector('#painel:not([hidden])', WAIT);
    check(await page.evaluate(() => Object.values(sessionStorage).length === 1), 'the token is in sessionStorage');
    check(await page.evaluate(() => localStorage.length === 0 && document.cookie === ''), 'nowhere else');

    step('another schedule for the filter to leave out, with markup in its description');
    const markup = 'Outro <img src=x onerror=alert(1)> agendamento';
    const other = await apiCall('POST', '/agendamentos', {
      descricao_age: markup, callback_age: `${receiver}ok`, status_age: 0, verbo_http_age: 0,
    });
    check(other.status === 201, `other schedule created: ${other.status}`);

    step('creating a schedule with two times');
    const descricao = 'Relatório diário de vendas';
    await page.click('#novo');
    await page.waitForSelector('#detalhe:not([hidden])', WAIT);
    await page.type('#descricao_age', descricao);
    await page.type('#callback_age', `${receiver}ok`);
    await page.select('#verbo_http_age', '1');
    await page.$eval('#horarios input', (input) => { input.value = ''; });
    await page.type('#horarios input', '07:30');
    await page.click('#adicionar-horario');
    await page.type('#horarios li:nth-child(2) input', '18:45');

    step('a mistake is shown with the API text');
    await page.$eval('#callback_age', (input) => { input.value = ''; });
    await page.type('#callback_age', 'ftp://127.0.0.1/x');
    expectedStatus = 400;
    await page.click('#salvar');
    await page.waitForFunction(() => document.querySelector('#erros-detalhe').textContent.includes('callback_age'), WAIT);
    expectedStatus = null;
    const mistake = await page.$eval('#erros-detalhe', (node) => node.textContent);
    check(mistake.includes('O campo callback_age deve ser uma URL absoluta'), `the API's text: ${mistake}`);
    await page.$eval('#callback_age', (input) => { input.value = ''; });
    await page.type('#callback_age', `${receiver}ok`);
    await page.click('#salvar');
    await page.waitForFunction(() => document.querySelector('#aviso-detalhe').textContent === 'Agendamento criado.', WAIT);
    const title = await page.$eval('#titulo-detalhe', (node) => node.textContent);
    const id = Number(/#(\d+)/.exec(title)[1]);
    const created = await apiCall('GET', `/agendamentos/${id}`);
    check(created.body.descricao_age === descricao, 'stored as typed');
    check(JSON.stringify(created.body.horarios.map((h) => h.hora_ora)) === '["07:30:00.000","18:45:00.000"]',
          `two times: ${JSON.stringify(created.body.horarios)}`);
    const times = await page.$$eval('#horarios input', (inputs) => inputs.map((input) => input.value));
    check(JSON.stringify(times) === '["07:30","18:45"]', `the form shows the times: ${times}`);
    await page.waitForSelector('#proximos li', WAIT);
    check((await page.$$('#proximos li')).length === 5, 'five next runs');
    await page.waitForFunction(() => document.querySelectorAll('#agendamentos li').length === 2, WAIT);
    const texts = await page.$$eval('#agendamentos .descricao', (nodes) => nodes.map((node) => node.textContent));
    check(texts.includes(markup), `the markup shows as text: ${texts}`);
    check((await page.$$('#agendamentos img')).length === 0, 'the description is text, not markup');

    step('finding it by a filter');
    await page.type('#filtro-descricao', 'diário');
    await page.click('#filtros button[type=submit]');
    await page.waitForFunction(() => {
      const items = document.querySelectorAll('#agendamentos li');
      return items.length === 1 && document.querySelector('#pagina').textContent === '1–1 de 1';
    }, WAIT);
    const listed = await page.$eval('#agendamentos li .descricao', (node) => node.textContent);
    check(listed === descricao, `the filter finds it: ${listed}`);
    check(requested.some((url) => url.includes('fields=descricao_age%2Cc%2Cdi%C3%A1rio')), 'the filter query');
    await page.click('#agendamentos li button');
    await page.waitForFunction((n) => document.querySelector('#titulo-detalhe').textContent === `Agendamento #${n}`,
                               WAIT, id);

    step('the page fits a phone');
    check(await page.evaluate(() => document.documentElement.scrollWidth <= 360),
          `no sideways scrolling at 360 px: ${await page.evaluate(() => document.documentElement.scrollWidth)}`);

    await page.setViewport({ width: 1366, height: 900 });
    for (let run = 1; run <= 2; ++run) {
      step(`running it now (${run})`);
      await page.click('#executar');
      await page.waitForFunction(() => /Execução #\d+ pedida/.test(document.querySelector('#aviso-detalhe').textContent), WAIT);
      const notice = await page.$eval('#aviso-detalhe', (node) => node.textContent);
      const idExe = /#(\d+)/.exec(notice)[1];
      await page.waitForSelector(`#execucoes button[data-id="${idExe}"][data-estado="respondido"]`, WAIT);
      await page.click(`#execucoes button[data-id="${idExe}"]`);
      await page.waitForFunction(() => !document.querySelector('#execucao').hidden, WAIT);
      const shown = await page.$eval('#execucao-campos', (node) => node.textContent);
      check(shown.includes(`#${idExe}`) && shown.includes('respondida') && shown.includes('200'), `the run: ${shown}`);
    }
    check((await page.$$('#execucoes button.respondido')).length === 2, 'two answered marks');
    const colour = await page.$eval('#execucoes button.respondido', (node) => getComputedStyle(node).backgroundColor);
    check(colour === 'rgb(46, 157, 79)', `answered is green: ${colour}`);

    step('a screenshot of the console');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: screenshot, fullPage: true });

    step('editing it: a new description and paused');
    await page.$eval('#descricao_age', (input) => { input.value = ''; });
    await page.type('#descricao_age', 'Relatório diário editado');
    await page.click('#ativo');
    await page.click('#salvar');
    await page.waitForFunction(() => document.querySelector('#aviso-detalhe').textContent === 'Alterações salvas.', WAIT);
    const changed = await apiCall('GET', `/agendamentos/${id}`);
    check(changed.body.descricao_age === 'Relatório diário editado' && changed.body.status_age === 0,
          `changed: ${JSON.stringify(changed.body)}`);
    check(changed.body.horarios.length === 2, 'the times stay');
    // Both lists are emptied before they are filled again: a check that throws on the empty moment would stop the
    // browser's polling of it for good.
    await page.waitForFunction(() => document.querySelector('#agendamentos .situacao')?.textContent === 'pausado', WAIT);
    await page.waitForFunction(() => document.querySelector('#proximos li')?.textContent.startsWith('Nenhuma'), WAIT);

    step('deleting it');
    await page.click('#excluir');
    await page.waitForSelector('#detalhe[hidden]', WAIT);
    await page.waitForSelector('#lista-vazia:not([hidden])', WAIT);
    const deleted = await apiCall('GET', `/agendamentos/${id}`);
    check(JSON.stringify(deleted.body) === '{}', 'gone from the API');

    step('signing out');
    await page.click('#sair');
    await page.waitForSelector('#entrada:not([hidden])', WAIT);
    check(await page.evaluate(() => sessionStorage.length === 0), 'the token is cleared');
    check(requested.every((url) => !url.includes(token)), 'the token never travels in a URL');
    check(requested.every((url) => url.startsWith(base)), 'nothing loaded from elsewhere');
    check(problems.length === 0, problems.join('\n'));
  } finally {
    await browser.close();
  }
}

main().then(
  () => step('ok'),
  (error) => {
    console.error(`console_browser: ${error.stack || error}`);
    if (problems.length) console.error(problems.join('\n'));
    process.exit(1);
  });
